#pragma once
// Every slot runs inside this guard: whatever it throws goes to the program's error handler,
// never through Qt's event dispatch, which cannot carry exceptions.

#include "core/UServices.h"

#include <utility>

// A callable for connect() that runs Action guarded.
template <typename TAction> auto Guard(TAction Action) {
    return [Action = std::move(Action)](auto&&...) mutable { Guarded(Action); };
}
