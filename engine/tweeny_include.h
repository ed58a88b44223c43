#pragma once
// Debian's tweeny headers use fixed-width integers without including <cstdint>.
#include <tweeny/tweeny.h>
#include <cstdint>
