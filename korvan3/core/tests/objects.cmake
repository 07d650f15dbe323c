# Tests of the camera and source objects, recording control and snapshots.
k3_add_test(core_cam_test CamTest.cpp)
target_link_libraries(core_cam_test PRIVATE k3core k3core_testing)

k3_add_test(core_recordcontrol_test RecordControlTest.cpp)
target_link_libraries(core_recordcontrol_test PRIVATE k3core k3core_testing)

k3_add_test(core_recplanchecker_test RecPlanCheckerTest.cpp)
target_link_libraries(core_recplanchecker_test PRIVATE k3core k3core_testing)

k3_add_test(core_afterrectimer_test AfterRecTimerTest.cpp)
target_link_libraries(core_afterrectimer_test PRIVATE k3core k3core_testing)

k3_add_test(core_snapshot_test SnapshotTest.cpp)
target_link_libraries(core_snapshot_test PRIVATE k3core)
find_package(PkgConfig REQUIRED)
pkg_check_modules(K3_TEST_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
target_link_libraries(core_snapshot_test PRIVATE PkgConfig::K3_TEST_TURBOJPEG)
