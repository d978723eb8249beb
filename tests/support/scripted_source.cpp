/*
 * Defines the one scripted frame source that the monitor tests share.
 */
#include "scripted_source.h"

ScriptedSource TheScriptedSource;
