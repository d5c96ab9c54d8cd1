// The data half of the launch sequence: the shape definitions, then, each once and in this order, the
// car catalogue, the map catalogue, the save database (its first start needs both catalogues), the
// auto-terrain rules and the obstacle parameters. Failures are reported by each loader; the game goes on.
#pragma once

void loadGameData();
