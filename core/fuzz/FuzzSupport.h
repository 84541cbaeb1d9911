#pragma once
// What the fuzz targets share besides the tests' fixtures (core/tests/TestSupport.h): the input
// as text, and an image size that never changes.

#include "core/UError.h"
#include "core/UServices.h"

#include <cstdint>
#include <string_view>

inline std::string_view InputText(const uint8_t* Data, size_t Size) {
    return {reinterpret_cast<const char*>(Data), Size};
}

// Keeps the image size at 64 whatever the input asks for, so that runs stay independent.
class TFixedImageSize : public TImageSizeStore {
public:
    int AxisLength() const override { return 64; }
    void SetAxisLength(int Value) override {
        if (Value != 64) throw EVesquinError(ImageSizeChangedMessage);
    }
};
