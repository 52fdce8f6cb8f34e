#pragma once
// Process-wide registry of identity numbers 0..79,999 handed to entities and
// variables. Numbers are never given back while the process runs; the
// registry is cleared by InitializeStructures().

namespace zpdb {

// Count of numbers the registry can hand out (a bitmap of 10,000 bytes).
inline constexpr int kNumberRegistrySize = 80000;

// Whether `number` is in range and marked used.
bool NumberIsSet(int number);
// Marks `number` used and returns it; -1 when it is out of range.
int NumberAssign(int number);
// The lowest free number, now marked used; -1 when all are used.
int NumberAssignNew();
// Clears every number (part of start-up).
void NumberRegistryClear();

}  // namespace zpdb
