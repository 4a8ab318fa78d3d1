// Every identifier rule of the core in one include.
#pragma once

#include "ids/random_id.hpp"
#include "ids/validators.hpp"
