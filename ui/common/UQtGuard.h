#pragma once
// Every slot runs inside this guard: whatever it throws goes to the program's error handler,
// never through Qt's event dispatch, which cannot carry exceptions.

#include "core/UServices.h"

#include <type_traits>
#include <utility>

// A callable for connect() that runs Action guarded, with the signal's arguments when Action
// takes them.
template <typename TAction> auto Guard(TAction Action) {
    return [Action = std::move(Action)](auto&&... Arguments) mutable {
        if constexpr (std::is_invocable_v<TAction&, decltype(Arguments)...>)
            Guarded([&] { Action(std::forward<decltype(Arguments)>(Arguments)...); });
        else
            Guarded(Action);
    };
}
