#pragma once
// The PDS directory reader behind XmitFile::directory: the IEBCOPY directory records, from
// the unload header's end up to the end marker, checked block by block and copied into the
// data set's table.
#include "xmit/xmit_file.h"
