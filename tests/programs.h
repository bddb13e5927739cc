#pragma once

// The four built programs, for tests that check what they all do alike.

struct Program {
  const char* name;
  const char* binary;
  const char* script;  // a short session that ends normally
};

inline const Program kPrograms[] = {
    {"roster", ROSTER_BINARY, "1\nAna\n7\n5\n6\n"},
    {"stockinit", STOCKINIT_BINARY, "5 tornillo 0\n0\n"},
    {"stockdb", STOCKDB_BINARY, "5\n6\n"},
    {"intlist", INTLIST_BINARY, "1\n4\n5\n6\n"},
};
