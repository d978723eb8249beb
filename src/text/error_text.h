#pragma once
// Texts for the result codes of file operations.

#include <cstdint>
#include <string_view>

std::string_view ErrorText(int16_t code);
