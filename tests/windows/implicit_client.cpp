// The program of implicit_client.c built as C++, where the header declares
// the library object and the class it is.
#include "implicit_client.c"
