  #  include "game/top/Scene.h"  // a new edge up
