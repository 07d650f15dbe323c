# Tests of the camera tree, its file and its threads.
k3_add_test(core_treefile_test TreeFileTest.cpp)
target_link_libraries(core_treefile_test PRIVATE k3core)

k3_add_test(core_camtree_test CamTreeTest.cpp)
target_link_libraries(core_camtree_test PRIVATE k3core)

k3_add_test(core_pinger_test PingerTest.cpp)
target_link_libraries(core_pinger_test PRIVATE k3core)
