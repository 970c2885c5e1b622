/*
 * Defines the single global Workspace, with sizes 0 and arrays empty.
 */
#include "workspace.h"

Workspace ws;
