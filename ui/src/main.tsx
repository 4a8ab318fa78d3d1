// The entry module: styles, then the page's mount.
import './style/index.css';
import { mount } from './mount';

void mount();
