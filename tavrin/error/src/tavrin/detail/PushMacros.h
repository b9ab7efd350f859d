// No include guard: the token header and every syntax-tree header include
// this at their top and PopMacros.h at their end. X11 defines None, True,
// False and Bool as macros, which would rewrite enumerators of the token and
// type kinds; they are suspended while our declarations are read and
// restored for the includer.
#pragma push_macro("None")
#pragma push_macro("True")
#pragma push_macro("False")
#pragma push_macro("Bool")
#undef None
#undef True
#undef False
#undef Bool
