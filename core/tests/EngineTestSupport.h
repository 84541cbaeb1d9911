#pragma once
// Fixtures for the event file and coincidence engine tests.

#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UServices.h"
#include "core/UStream.h"
#include "core/tests/CriterionBuilder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// An image size store that remembers what it was told; installed for the life of the object.
class TFakeImageSizeStore : public TImageSizeStore {
public:
    explicit TFakeImageSizeStore(int AxisLength) : FAxisLength(AxisLength) {
        InstallImageSizeStore(this);
    }
    ~TFakeImageSizeStore() override { InstallImageSizeStore(nullptr); }
    int AxisLength() const override { return FAxisLength; }
    void SetAxisLength(int Value) override {
        Stored.push_back(Value);
        if (Value == FAxisLength) return;
        FAxisLength = Value;
        throw EVesquinError(ImageSizeChangedMessage);
    }
    std::vector<int> Stored;

private:
    int FAxisLength;
};

inline TResultsList LoadBytes(TCoincidences& Engine, const std::vector<uint8_t>& Bytes,
                              double TOFMin_us, double TOFMax_us, double TOFBundle_us) {
    TMemoryStream stream(Bytes);
    TResultsList results;
    bool terminate = false;
    EXPECT_EQ(Engine.Load(stream, TOFMin_us, TOFMax_us, TOFBundle_us, results, &terminate), 0);
    EXPECT_EQ(stream.Position(), stream.Size());
    return results;
}

// The message of the EVesquinError that Action raises, or "" when it raises none.
template <class TAction> std::string ErrorOf(TAction Action) {
    try {
        Action();
    } catch (const EVesquinError& e) {
        return e.Message();
    }
    return "";
}
