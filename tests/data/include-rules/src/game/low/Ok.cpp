#include "game/top/Shared.h"
#include "engine/render/Renderer.h"
#include <vector>
