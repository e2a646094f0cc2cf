#include "utils/math.hpp"
