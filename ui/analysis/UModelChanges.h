#pragma once
// How a plain model tells whoever shows it that it changed: a list of listeners, called once
// per change, in the order they came. A window listens to the model it shows, so that a change
// made by a script through a host (or by anyone else) reaches the window without the host
// knowing that the window exists. No Qt: the models are tested without it.
//
// A listener must not throw (it runs at the end of the change, also of one that failed
// half-way) and should do little: note what to redraw, not redraw.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TModelChanges {
public:
    using TListener = std::function<void()>;

    // Stops the listening when it goes; it must not outlive the model.
    class TListening {
    public:
        TListening() = default;
        TListening(TListening&& Other) noexcept
            : FChanges(std::exchange(Other.FChanges, nullptr)), FId(Other.FId) {}
        TListening& operator=(TListening&& Other) noexcept {
            if (this != &Other) {
                Stop();
                FChanges = std::exchange(Other.FChanges, nullptr);
                FId = Other.FId;
            }
            return *this;
        }
        ~TListening() { Stop(); }
        void Stop() {
            if (FChanges) FChanges->Remove(FId);
            FChanges = nullptr;
        }

    private:
        friend class TModelChanges;
        TListening(TModelChanges& Changes, uint64_t Id) : FChanges(&Changes), FId(Id) {}
        TModelChanges* FChanges = nullptr;
        uint64_t FId = 0;
    };

    TModelChanges() = default;
    // A copy of a model has no listeners of its own.
    TModelChanges(const TModelChanges&) : TModelChanges() {}
    TModelChanges& operator=(const TModelChanges&) { return *this; }

    [[nodiscard]] TListening Listen(TListener Listener) {
        FListeners.push_back({++FLastId, std::move(Listener)});
        return TListening(*this, FLastId);
    }

    // Calls every listener. Changes are told once, at the end of the outermost of nested
    // changes (see TChange).
    void Announce() {
        if (FDepth > 0) {
            FPending = true;
            return;
        }
        // By index: a listener may start or stop listening meanwhile.
        for (size_t i = 0; i < FListeners.size(); ++i) {
            const uint64_t id = FListeners[i].Id;
            TListener listener = FListeners[i].Listener;
            listener();
            if (i < FListeners.size() && FListeners[i].Id != id) --i; // it stopped
        }
    }

    // One change of the model, however many parts it has: announcements made while it lasts
    // are told once, when the outermost one ends.
    class TChange {
    public:
        explicit TChange(TModelChanges& Changes) : FChanges(Changes) { ++FChanges.FDepth; }
        TChange(const TChange&) = delete;
        TChange& operator=(const TChange&) = delete;
        ~TChange() {
            if (--FChanges.FDepth > 0 || !FChanges.FPending) return;
            FChanges.FPending = false;
            FChanges.Announce();
        }

    private:
        TModelChanges& FChanges;
    };

private:
    struct TEntry {
        uint64_t Id;
        TListener Listener;
    };
    void Remove(uint64_t Id) {
        for (size_t i = 0; i < FListeners.size(); ++i)
            if (FListeners[i].Id == Id) {
                FListeners.erase(FListeners.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }

    std::vector<TEntry> FListeners;
    uint64_t FLastId = 0;
    int FDepth = 0;
    bool FPending = false;
};
