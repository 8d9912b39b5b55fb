// Start-up and shut-down of the units, in one explicit order: factories,
// registries and message ids depend on it, so nothing relies on the order of
// static initialisers across files.
#pragma once

#include <cstddef>

struct TUnitEntry {
  const char* Name;
  void (*Initialize)();  // may be null
  void (*Finalize)();    // may be null
};

// Initializes the units of the program in dependency order. When one fails, the
// units already initialized are finalized again and the failure propagates.
void InitializeUnits();
// Finalizes the initialized units in reverse order.
void FinalizeUnits();

// The same over any table (the tests use it with tables of their own).
void InitializeUnitTable(const TUnitEntry* units, size_t count);
void FinalizeUnitTable();
