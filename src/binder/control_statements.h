#pragma once
#include <string>

#include "binder/bind_input.h"
#include "binder/card_source.h"
#include "binder/diagnostics.h"

namespace opl::obr {

// The statement's text in ASCII, trailing blanks dropped (for messages and the listing).
std::string statementText(const Card& card);

// True when the card is a control statement: a blank in column 1, then a word.
bool isControlStatement(const Card& card);

// Applies one control statement (SETOPT, LIBRARY, IDENTIFY, PAGE, SETSSI, SETCODE, MODE,
// ENTRY, ALIAS, NAME) to what the module asks for; a faulty or unknown statement is
// reported and passed over. Names are taken as the card's EBCDIC bytes. The whole card
// is read: the statements relink gives the binder carry no sequence numbers, and a long
// identification may reach column 80.
void applyControlStatement(const Card& card, const CardRef& where, ModuleStatements& statements,
                           Diagnostics& diagnostics);

}  // namespace opl::obr
