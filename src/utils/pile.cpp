#include "utils/pile.hpp"
