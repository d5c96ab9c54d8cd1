#include "game/top/Scene.h"
