# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE): the times written in
# the packages, of the archives' entries and of the archives themselves, are
# SOURCE_DATE_EPOCH, so that the same sources give the same package bytes; a
# time already in the environment wins over the one that the build chose.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_ENCRYPTION_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_ENCRYPTION_SOURCE_DATE_EPOCH})
endif()
