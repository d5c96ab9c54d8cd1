#include "engine/base/Log.h"
#include "Renderer.h"
