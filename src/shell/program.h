#pragma once
// Start-up, the splash screen, the main menu and shutdown.

#include "traffic/frame_source.h"
#include "ui/popup.h"

extern int SavedTextMode;
// What Monitor Traffic counts: the generator unless the command line chose a network.
extern FrameSource* ProgramSource;

// The whole program on an already started console; returns the exit code.
int RunProgram();
void ShowSplash();
void RunMainMenu();
void FillMainMenu(PopupMenu& menu);
