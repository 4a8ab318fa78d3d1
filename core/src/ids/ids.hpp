// Every identifier and text rule of the core in one include.
#pragma once

#include "ids/random_id.hpp"
#include "ids/text.hpp"
#include "ids/unicode.hpp"
#include "ids/validators.hpp"
