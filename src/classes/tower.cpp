#include "classes/tower.hpp"
