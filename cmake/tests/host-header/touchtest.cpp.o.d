touchtest.cpp.o: /usr/include/SDL/SDL.h
