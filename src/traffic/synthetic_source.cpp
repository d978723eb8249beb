#include "traffic/synthetic_source.h"

SyntheticSource TheSyntheticSource;
