#pragma once
// Debian's tweeny headers use fixed-width integers without including <cstdint>.
#include <cstdint>
#include <tweeny/tweeny.h>
