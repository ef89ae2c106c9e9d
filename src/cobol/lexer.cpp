#include "cobol/lexer.h"
