#include "utils/triangulate.hpp"
