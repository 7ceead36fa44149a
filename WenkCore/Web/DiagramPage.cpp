// The diagram page has no code of its own beyond what moc makes of it.
#include "DiagramPage.h"
