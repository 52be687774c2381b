# Writes OUTPUT: the build identity montaja and its codecs modules share, a
# fresh random text each time it runs, in the section montaja reads a
# module's from before loading it.
string(RANDOM LENGTH 32 ALPHABET 0123456789abcdef identity)
file(WRITE ${OUTPUT} "#include \"compose/codecs/build_identity.h\"\n"
                     "__attribute__((section(\".montaja_identity\"), used))\n"
                     "const char montaja::kBuildIdentity[] = \"${identity}\";\n")
