#include "utils/textures.hpp"
