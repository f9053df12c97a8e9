# The hardening Debian expects of a packaged program: libc calls that check buffer sizes
# they know at compile time, and relocations that are all resolved at start-up and then
# made read-only. Fortification needs an optimised build, and it would get in the way of
# the sanitizers, which check every access themselves.
if(NOT VINDREL_SANITIZE)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro,-z,now)
