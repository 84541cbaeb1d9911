#pragma once
// A fixed image size for the image benchmarks, installed while it lives; the benchmarks measure
// drawing, not the settings store behind the real one.

#include "core/UServices.h"

class TBenchImageSize : public TImageSizeStore {
public:
    explicit TBenchImageSize(int AxisLength) : FAxisLength(AxisLength) {
        InstallImageSizeStore(this);
    }
    ~TBenchImageSize() override { InstallImageSizeStore(nullptr); }
    int AxisLength() const override { return FAxisLength; }
    void SetAxisLength(int) override {}

private:
    int FAxisLength;
};
