# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cmake --install (and CPack): makes one file from its template once the prefix is known,
# and installs it. Set by the caller: WFB_TEMPLATE, WFB_DESTINATION (below the prefix), WFB_NAME,
# WFB_PERMISSIONS, WFB_DEBIAN, WFB_STAGE (a folder of the build).
#
# What the templates may name: @WFB_PROGRAM_DIR@ (the real programs), @WFB_PROGRAM@ (the command
# to start, a link on the PATH in the package), @WFB_DATA_DIR@ (the demo), @WFB_UNIT_DIR@ (the
# systemd user units), @WFB_SETTINGS@, @WFB_MAILER_SETTINGS@, @WFB_OUTBOX@ (empty: beside the
# mailer), @WFB_STATE_DIR@ (where the list file and the outbox are written) and @WFB_GROUP@ (the
# group of those who send).
if(WFB_DEBIAN)
    set(WFB_PROGRAM_DIR /usr/lib/wiegenfestbote)
    set(WFB_PROGRAM /usr/bin/wiegenfestbote)
    set(WFB_DATA_DIR /usr/share/wiegenfestbote)
    set(WFB_UNIT_DIR /usr/lib/systemd/user)
    set(WFB_SETTINGS /etc/wiegenfestbote/wiegenfestbote.ini)
    set(WFB_MAILER_SETTINGS /etc/wiegenfestbote/wiegenfestbote-mailer.ini)
    set(WFB_OUTBOX /var/lib/wiegenfestbote/outbox)
    set(WFB_STATE_DIR /var/lib/wiegenfestbote)
else()
    set(WFB_PROGRAM_DIR "${CMAKE_INSTALL_PREFIX}")
    set(WFB_PROGRAM "${CMAKE_INSTALL_PREFIX}/wiegenfestbote")
    set(WFB_DATA_DIR "${CMAKE_INSTALL_PREFIX}/share/wiegenfestbote")
    set(WFB_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
    set(WFB_SETTINGS "${CMAKE_INSTALL_PREFIX}/wiegenfestbote.ini")
    set(WFB_MAILER_SETTINGS "${CMAKE_INSTALL_PREFIX}/wiegenfestbote-mailer.ini")
    set(WFB_OUTBOX "")
    set(WFB_STATE_DIR "${CMAKE_INSTALL_PREFIX}")
endif()
configure_file("${WFB_TEMPLATE}" "${WFB_STAGE}/${WFB_NAME}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${WFB_DESTINATION}" TYPE FILE
     PERMISSIONS ${WFB_PERMISSIONS} FILES "${WFB_STAGE}/${WFB_NAME}")
