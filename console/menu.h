#pragma once

#include <cstddef>
#include <optional>
#include <ostream>

#include "console/input.h"
#include "console/screen.h"

namespace console {

// What a menu option asks the loop to do next.
enum class Step { kStay, kLeave };

// The usual end of an operation: let the user read the result, then clear
// the screen for the next menu.
inline Step pauseAndClear(const Screen& screen) {
  screen.pause();
  screen.clear();
  return Step::kStay;
}

// One entry of a numbered menu: its number, the line that shows it and the
// member function of `Owner` that carries it out. One table of these drives
// both the printed menu and the dispatch, so the two cannot drift apart.
template <class Owner>
struct MenuEntry {
  int option;
  const char* line;
  Step (Owner::*handler)();
};

// Runs a menu loop until a handler answers kLeave or input ends. `entries`
// is any sequence of MenuEntry<Owner>, in the order the menu shows them.
//
// Each pass writes the menu lines, reads the choice (no prompt) and clears
// the screen. A choice that matches no entry is answered by `outOfRange`
// written as a line and read again, without menu or clearing, until one
// matches; when `outOfRange` is null, the menu is simply shown again. Either
// way it is a refused answer (Input::rejectLast).
template <class Owner, class Entries>
void runMenu(Owner& owner, const Entries& entries, Input& input, std::ostream& out,
             const Screen& screen, const char* outOfRange) {
  auto find = [&entries](int option) -> const MenuEntry<Owner>* {
    for (const MenuEntry<Owner>& entry : entries)
      if (entry.option == option) return &entry;
    return nullptr;
  };
  for (;;) {
    for (const MenuEntry<Owner>& entry : entries) out << entry.line << '\n';
    std::optional<int> choice = input.number("");
    if (!choice) return;
    screen.clear();
    const MenuEntry<Owner>* chosen = find(*choice);
    if (chosen == nullptr) input.rejectLast();
    if (chosen == nullptr && outOfRange == nullptr) continue;
    while (chosen == nullptr) {
      out << outOfRange << '\n';
      choice = input.number("");
      if (!choice) return;
      chosen = find(*choice);
      if (chosen == nullptr) input.rejectLast();
    }
    if ((owner.*(chosen->handler))() == Step::kLeave) return;
  }
}

}  // namespace console
