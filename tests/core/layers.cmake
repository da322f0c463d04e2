# The layers of the core see the headers of the layers below them and of
# util and platform, and no others; util and platform see only themselves.
# A source of each target includes one header of every layer and library:
# layers.<target>_sees_<header> must compile, layers.<target>_refuses_<header>
# must fail because the header is not found.
set(ZYN_LAYER_HEADERS
    koxutil util/kox_dattim.h
    zynplatform platform/named/named.h
    zynbase core/base/lpdiag.h
    zyndb core/db/rpdsql.h
    zyntables core/tables/kt.h
    zynadmin core/admin/defparms.h
    zynmonsvc core/monsvc/opexec.h
    zyncmd core/cmd/zyncmd.h)
set(below koxutil zynplatform)
foreach(target koxutil zynplatform zynbase zyndb zyntables zynadmin zynmonsvc zyncmd)
  if(target STREQUAL "koxutil" OR target STREQUAL "zynplatform")
    set(seen ${target})
  else()
    list(APPEND below ${target})
    set(seen ${below})
  endif()
  set(h ${ZYN_LAYER_HEADERS})
  while(h)
    list(POP_FRONT h owner header)
    string(REGEX REPLACE "[/.]" "_" hname "${header}")
    if(owner IN_LIST seen)
      zyn_add_include_check(${target}_sees_${hname} ${target} ${header} SEES)
    else()
      zyn_add_include_check(${target}_refuses_${hname} ${target} ${header} REFUSES)
    endif()
  endwhile()
endforeach()
