# Writes OUTPUT: the build identity montaja and its codecs modules share, a
# fresh random text each time it runs.
string(RANDOM LENGTH 32 ALPHABET 0123456789abcdef identity)
file(WRITE ${OUTPUT} "#include \"compose/imaging/build_identity.h\"\n"
                     "const char montaja::kBuildIdentity[] = \"${identity}\";\n")
