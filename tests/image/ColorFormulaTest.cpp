#include <gtest/gtest.h>

#include "image/ColorMath.h"

using namespace tolvane::image;
