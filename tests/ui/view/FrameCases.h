#pragma once


#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"

// Cases shared by the tests of views and of lightweight layers, which
// follow the same geometry rules.

// Contains on the frame (10, 10, 31, 20): the left and top edges are inside,
// the right and bottom edges outside.
struct ContainsCase {
  PPoint point;
  bool inside;
};
inline const PRect kContainsFrame(10, 10, 31, 20);
inline const ContainsCase kContainsCases[] = {{{10, 10}, true},
                                              {{30.9f, 19.9f}, true},
                                              {{31, 15}, false},
                                              {{15, 20}, false},
                                              {{9.9f, 15}, false}};
