# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cmake --install: makes the outbox of an installation in a folder of its own and its
# three folders (waiting, sent, failed) before the first send, so that whoever of the group sends
# first finds them with the group's access: 2770, the group WFB_GROUP when it exists here (else
# the installer's), nothing for others, who must not read names and birthdays. Folders that are
# there already keep their owner and mode: an administrator may have set them.
set(outbox "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/outbox")
execute_process(COMMAND getent group "${WFB_GROUP}" RESULT_VARIABLE no_group OUTPUT_QUIET)
foreach(folder "" /warteschlange /gesendet /fehlgeschlagen)
    if(EXISTS "${outbox}${folder}")
        continue()
    endif()
    file(MAKE_DIRECTORY "${outbox}${folder}")
    if(no_group EQUAL 0)
        execute_process(COMMAND chgrp "${WFB_GROUP}" "${outbox}${folder}" RESULT_VARIABLE failed)
        if(NOT failed EQUAL 0)
            message(WARNING "The outbox folder ${outbox}${folder} keeps its group: "
                            "chgrp ${WFB_GROUP} failed")
        endif()
    endif()
    file(CHMOD "${outbox}${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_WRITE GROUP_EXECUTE SETGID)
endforeach()
