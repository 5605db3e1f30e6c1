// What the printing tests share: readable texts in assertion messages.
#pragma once
#include "common/QtPrinters.h"
#include <QString>
#include <ostream>

