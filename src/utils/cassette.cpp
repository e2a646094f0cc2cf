#include "utils/cassette.hpp"
