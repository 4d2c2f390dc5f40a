#pragma once

// The whole data model of the library document in one include.
#include "core/model/Agents.h"
#include "core/model/Citations.h"
#include "core/model/Classes.h"
#include "core/model/ContextState.h"
#include "core/model/Dates.h"
#include "core/model/DriveFolders.h"
#include "core/model/Hashing.h"
#include "core/model/History.h"
#include "core/model/Lectures.h"
#include "core/model/Materials.h"
