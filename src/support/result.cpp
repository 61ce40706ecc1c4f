#include "support/result.hpp"
