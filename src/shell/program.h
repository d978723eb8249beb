#pragma once
// Start-up, the splash screen, the main menu and shutdown.

#include "ui/popup.h"

extern int SavedTextMode;

// The whole program on an already started console; returns the exit code.
int RunProgram();
void ShowSplash();
void RunMainMenu();
void FillMainMenu(PopupMenu& menu);
