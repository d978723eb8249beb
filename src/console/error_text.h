#pragma once
// Texts for the result codes of file operations.

#include <cstdint>
#include <string_view>

std::string_view ErrorText(int16_t code);
// Writes ErrorText at the cursor and ends the line.
void ShowError(int16_t code);
