// No include guard: closes what PushMacros.h opened.
#pragma pop_macro("Bool")
#pragma pop_macro("False")
#pragma pop_macro("True")
#pragma pop_macro("None")
